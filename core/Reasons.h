#pragma once

// The reasons of our own that a failed file operation gives, after "Cannot
// open file "…". " or "Cannot create file "…". ": the causes the system has
// no text for, and what went wrong with the copies of a save. They are in
// Simplified Chinese, as the rest of the window and of valdrune-save is; the
// system's own causes (strerror, FormatMessage) already come in the user's
// language and are used as they are. Every reason is named once here, and
// the code that gives it uses that name.

#include <cerrno>
#include <string_view>

namespace valdrune::reason {

// Causes that the system has no error number for (os::FileErrc).
inline constexpr std::string_view NotRegularFile = "不是普通文件";
inline constexpr std::string_view OwnedByAnotherUser = "属于另一个用户";
inline constexpr std::string_view SymbolicLink = "是一个符号链接";
inline constexpr std::string_view LockHeldElsewhere = "另一个程序正在使用这个存档";
inline constexpr std::string_view UnknownCause = "未知错误";

// A save that another program holds open: the program's name, where the
// system tells it, goes between the two parts (另一个程序（game.exe）正在使用这个存档);
// without a name the reason is LockHeldElsewhere's.
inline constexpr std::string_view HeldByProgramBefore = "另一个程序（";
inline constexpr std::string_view HeldByProgramAfter = "）正在使用这个存档";

// A save that replaced the file while another program wrote into the old
// one, whose late bytes then could not be kept as a copy; the cause follows.
inline constexpr std::string_view LateWriteLost =
    "存档已换成新的内容，但另一个程序同时写入原文件的内容未能留作备份：";

// An in-place edit whose save another program wrote since it was loaded.
inline constexpr std::string_view SaveChanged = "加载后已被另一个程序修改";

// A save that stops because its copy cannot be kept: this, then the failure
// of the save's history.
inline constexpr std::string_view NoCopyKept = "无法保留副本：";

// The failures of a save's history, each followed by the folder in quotes
// and the cause: 无法使用备份文件夹“…”：是一个符号链接.
inline constexpr std::string_view CannotUseBackupFolder = "无法使用备份文件夹";
inline constexpr std::string_view CannotCreateBackupFolder = "无法创建备份文件夹";
inline constexpr std::string_view CannotKeepCopy = "无法写入备份文件夹";
inline constexpr std::string_view CannotListBackupFolder = "无法列出备份文件夹";

// No per-user backup folder can be found, so a save that must keep a copy
// cannot: one reason for each cause (NoBackupFolder), and the bare one for a
// save that was given no folder although there is one.
inline constexpr std::string_view NoBackupFolderFound = "找不到备份文件夹";
inline constexpr std::string_view NoLocalAppData = "找不到备份文件夹：LOCALAPPDATA 未设置";
inline constexpr std::string_view RelativeHome = "找不到备份文件夹：HOME 不是绝对路径";
inline constexpr std::string_view NoHome =
    "找不到备份文件夹：没有主文件夹（HOME 未设置或为空，用户数据库中也没有）";

// The cause of the errno class `value` where the system has no text for the
// code it reported: Windows (and wine) lack one for some codes, and the C
// runtime's texts there are English whatever the user's language.
constexpr std::string_view OfErrnoClass(int value) noexcept {
    switch (value) {
    case ENOENT:
        return "找不到文件";
    case EACCES:
        return "拒绝访问";
    case EEXIST:
        return "文件已存在";
    case EISDIR:
        return "这是一个文件夹";
    case ENOTDIR:
        return "路径中有一项不是文件夹";
    case ENOSPC:
        return "磁盘空间不足";
    case EROFS:
        return "磁盘是只读的";
    case ENAMETOOLONG:
        return "文件名太长";
    case EMFILE:
        return "打开的文件太多";
    case ENOMEM:
        return "内存不足";
    case EXDEV:
        return "不能移到另一个磁盘";
    case EINVAL:
        return "文件名无效";
    case ENOTEMPTY:
        return "文件夹不是空的";
    case EBUSY:
        return "文件正忙";
    case ELOOP:
        return "符号链接太多";
    case EFBIG:
        return "文件太大";
    case EIO:
        return "读写出错";
    default:
        return UnknownCause;
    }
}

} // namespace valdrune::reason
