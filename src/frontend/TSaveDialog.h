#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vornex {

// A window's save-file dialog. It keeps whatever was last set or chosen between uses and
// never asks before an existing file is replaced.
class TSaveDialog : public QObject {
public:
    explicit TSaveDialog(QObject* parent = nullptr) : QObject(parent) {}

    // Pairs of description and patterns: "text files (*.txt)|*.TXT;*.LOG|...".
    QString Filter;
    // Added to a chosen name that has no extension, such as ".txt".
    QString DefaultExt;
    // The name proposed; after a confirmed dialog, the full path chosen.
    QString FileName;

    // False when the user cancelled; FileName is then unchanged.
    bool Execute();
    // Filter as a file dialog's name filters; every pattern also matches lower-case names,
    // since names differ by case here.
    QStringList NameFilters() const;

private:
    QString WithDefaultExt(const QString& path) const;
};

// Answers every save-file dialog in place of the user: the path chosen, or nothing for Cancel.
using TSaveDialogPrompt = std::function<std::optional<QString>(const TSaveDialog& dialog)>;
// An empty prompt restores the real dialog.
void SetSaveDialogPrompt(TSaveDialogPrompt prompt);

} // namespace vornex
