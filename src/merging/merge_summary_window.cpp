/*
 * Shows a merge summary in a modal window that its button hides rather than destroys, so it can be
 * shown again with new texts.
 */
#include "merge_summary_window.h"

#include "ui_merge_summary_window.h"
#include "widgets/designed_font.h"

MergeSummaryWindow::MergeSummaryWindow(QWidget* parent)
    : ModalWindow(parent), ui(std::make_unique<Ui::MergeSummaryWindow>()) {
    ui->setupUi(this);
    setFont(designedControlFont());
    setUpAsDesigned(QRect(3000, 3000, 7200, 4200), Border::Resizable);

    connect(ui->Command1, &QPushButton::clicked, this, &QWidget::hide);
}

// Defined here, where Ui::MergeSummaryWindow is complete, because unique_ptr's deleter needs the
// whole type.
MergeSummaryWindow::~MergeSummaryWindow() = default;

void MergeSummaryWindow::showSummary(const MergeSummary& summary) {
    ui->Label1->setText(summary.headline);
    ui->Text1->setPlainText(summary.details);
    showModal();
}
