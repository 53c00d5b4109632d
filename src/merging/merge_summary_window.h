#pragma once

#include "merging/merge_summary.h"
#include "widgets/modal_window.h"

#include <memory>

namespace Ui {
class MergeSummaryWindow;
}

// After a merge into the user's copy: what came, what was carried, and each
// conflict with the maker's value, in a box the user can read, select and
// copy from.
class MergeSummaryWindow : public ModalWindow {
    Q_OBJECT

  public:
    explicit MergeSummaryWindow(QWidget* parent = nullptr);
    ~MergeSummaryWindow() override;

    void showSummary(const MergeSummary& summary);

  private:
    std::unique_ptr<Ui::MergeSummaryWindow> ui;
};
