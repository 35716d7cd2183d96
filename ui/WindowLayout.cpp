/*
 * Turns the layout table's UTF-8 text into the strings controls show.
 */
#include "WindowLayout.h"

namespace valdrune::ui {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ControlText(const ControlLayout& control) {
    if (!control.field) {
        return FromUtf8(control.text);
    }
    // Decoded before the length test, since one letter may take several UTF-8 bytes.
    const QString label = FromUtf8(FieldLabel(*control.field));
    return label.size() == 1 ? QStringLiteral("  ") + label : label;
}

} // namespace valdrune::ui
