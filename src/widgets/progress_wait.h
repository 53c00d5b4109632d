#pragma once

#include <QCoreApplication>
#include <QProgressDialog>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>

// Long work that the window waits for (a merge of a million games takes
// seconds): it runs on a thread of its own while the window thread goes on
// painting, and once it has taken longer than a moment a small window says
// how far it is. That window is modal, so nothing the user does meanwhile
// reaches the program's windows, and it has no Cancel: the work is a switch
// of files that must run to its end or not start.
//
// `work` is called with a function it tells how far it is (done of all) on
// its own thread; what it returns, or throws, is the result.
using ProgressReport = std::function<void(std::uint64_t done, std::uint64_t all)>;

// Past this much waiting the window shows.
inline constexpr std::chrono::milliseconds progressShownAfter{250};

template <typename Work> auto waitShowingProgress(QWidget* parent, const QString& text, Work work) {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> all{0};
    const ProgressReport report = [&](std::uint64_t d, std::uint64_t a) {
        done = d;
        all = a;
    };
    auto running = std::async(std::launch::async, [&] { return work(report); });
    if (running.wait_for(progressShownAfter) != std::future_status::ready) {
        QProgressDialog shown(text, QString(), 0, 1000, parent);
        shown.setObjectName(QStringLiteral("Progress"));
        if (parent)
            shown.setWindowTitle(parent->window()->windowTitle());
        shown.setWindowModality(Qt::ApplicationModal);
        shown.setCancelButton(nullptr);
        shown.setMinimumDuration(0);
        shown.setAutoClose(false);
        shown.setAutoReset(false);
        shown.setValue(0);
        shown.show();
        while (running.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            const std::uint64_t of = all.load();
            if (of > 0)
                shown.setValue(int(std::min<std::uint64_t>(999, done.load() * 1000 / of)));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    return running.get();
}
