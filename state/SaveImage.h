#pragma once

// The window's working copy of the save and the three operations every other
// part of the editor rests on: read one byte, write one byte, write the whole
// copy out. Every read reloads the whole file first, so what the editor shows
// is always what is on disk, and a write that was not saved is gone after the
// next read. This is module state over the stateless functions of
// SaveData.h; nothing but the window uses it.

#include "ByteBuffer.h"
#include "FileError.h"
#include "SaveData.h"

#include <cstdint>
#include <string>

namespace valdrune {

// The path chosen with Open; empty until then. Saving elsewhere leaves it.
inline std::string SavePath;

// The bytes of the file at SavePath as of the last reload, plus every byte
// written since.
inline ByteBuffer SaveImage;

// Empties the image and gives its memory back; the window does this when it
// is created and when it is destroyed.
void CreateSaveImage();
void ReleaseSaveImage();

// Reloads the whole file at SavePath into SaveImage and returns the byte at
// `offset`, or 0 for an offset at or beyond the file's end. An offset of 0 or
// less reads nothing and returns 0. A failed reload throws OpenFileError and
// leaves SaveImage exactly as it was.
int ReadSaveByte(std::int32_t offset);

// ReadSaveByte for an offset computed in a wider type: one that does not fit
// the signed 32-bit offset reads as beyond the end (after the reload).
int ReadSaveByteAt(std::int64_t offset);

// Stores `value` at `offset` in SaveImage only; no file is touched. An offset
// of 0 writes nothing and returns false. A write past the end grows the image
// to end just after the byte, with zeros in any gap.
bool WriteSaveByte(std::uint16_t offset, std::uint8_t value);

// Writes all of SaveImage to `path`, replacing any file there, without ever
// leaving a partly written file behind; a file that is replaced is first
// copied into its history in `backupFolder` (see Backup.h for the copies),
// and the copy holds the bytes the save really replaced (SaveTransaction in
// SaveData.h). `whileWaiting` is called while the save waits for another
// program to finish with the file; the window keeps drawing in it. SavePath
// is not changed. Throws CreateFileError with the cause when `backupFolder`
// is empty, the window having none (RequireBackupFolder), when another
// of our programs keeps the save's lock for longer than LockWait, or when the
// file cannot be written or its copy cannot be kept, and SaveHeldError when
// another program holds the file open; the file at `path` is then as it was.
// A folder that cannot be flushed after the rename fails nothing: the file
// holds the new bytes.
void SaveImageTo(const std::string& path, const std::string& backupFolder,
                 const WhileWaiting& whileWaiting = {});

// Puts the kept copy at `copy` back over the save at `path` in the same way:
// the bytes it replaces are kept as a copy first, so that the restore can be
// undone in turn. SaveImage is not changed. Throws OpenFileError, naming the
// copy, when the copy cannot be read, and otherwise what SaveImageTo throws;
// the file at `path` is then as it was.
void RestoreCopyTo(const std::string& path, const std::string& copy, const std::string& backupFolder,
                   const WhileWaiting& whileWaiting = {});

} // namespace valdrune
