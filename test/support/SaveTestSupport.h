#pragma once

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>
#include <optional>

#include "FakeClocks.h"
#include "WindowControls.h"
#include "frontend/TApplication.h"
#include "frontend/TSaveDialog.h"
#include "frontend/ufrmDravel.h"

namespace vornex {

// What one save dialog proposed.
struct TDialogProposal {
    QString Filter;
    QStringList NameFilters;
    QString DefaultExt;
    QString FileName;
};

// A main window whose save dialogs a test answers, in a scratch directory, with failures
// collected instead of shown.
class SaveWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetErrorSink([this](const QString& message) { errors << message; });
        SetSaveDialogPrompt([this](const TSaveDialog& dialog) {
            proposals.push_back({dialog.Filter, dialog.NameFilters(), dialog.DefaultExt, dialog.FileName});
            if (answers.empty())
                throw std::logic_error("unexpected save dialog");
            const std::optional<QString> answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    void TearDown() override
    {
        SetSaveDialogPrompt(nullptr);
        SetErrorSink(nullptr);
    }

    QString PathOf(const QString& name) const { return dir.filePath(name); }

    // The user confirms the dialog with this path, or cancels it.
    void Answer(std::optional<QString> path) { answers.push_back(std::move(path)); }

    // A Fibonacci burn whose iterations end at the given counter readings (1000 a second).
    void Burn(std::initializer_list<int64_t> stopReadings)
    {
        Control<QRadioButton>(window, "rbFib")->setChecked(true);
        Control<QComboBox>(window, "cboN")->setEditText("1");
        int64_t start = 0;
        for (int64_t stop : stopReadings) {
            clocks.Counter.push_back(start);
            clocks.Counter.push_back(stop);
            start = stop;
        }
        Control<QComboBox>(window, "cboIterations")->setEditText(QString::number(stopReadings.size()));
        window.btnBurnClick();
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }

    static QByteArray Contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    TFakeClocks clocks;
    TfrmVornex window{clocks};
    QStringList errors;
    std::deque<std::optional<QString>> answers;
    std::vector<TDialogProposal> proposals;
};

} // namespace vornex
