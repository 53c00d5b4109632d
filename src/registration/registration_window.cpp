#include "registration_window.h"

#include "registration/registration_file.h"
#include "ui_registration_window.h"
#include "widgets/contact_address.h"
#include "widgets/designed_font.h"
#include "widgets/message_box.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

RegistrationWindow::RegistrationWindow(QString directory, QWidget* parent, QString programDirectory)
    : ModalWindow(parent), ui(std::make_unique<Ui::RegistrationWindow>()),
      directory_(std::move(directory)),
      programDirectory_(programDirectory.isEmpty() ? directory_ : std::move(programDirectory)) {
    ui->setupUi(this);
    setFont(designedControlFont());
    setUpAsDesigned(QRect(3060, 4620, 10125, 2910), Border::Resizable, Qt::Dialog);

    connectChoices();
    connect(ui->Command1, &QPushButton::clicked, this, &RegistrationWindow::writeRegistration);
    connect(ui->Command2, &QPushButton::clicked, this, &QWidget::hide);
    ui->Text1->setFocus();
}

RegistrationWindow::~RegistrationWindow() = default;

void RegistrationWindow::connectChoices() {
    // What the file reports differs from some captions: no trailing blank
    // after "Windows 95", a lower-case "with", "AOL" for America On Line.
    const std::pair<QAbstractButton*, QString> systems[] = {
        {ui->Option1, QStringLiteral("Windows 95")},
        {ui->Option2, QStringLiteral("Windows NT")},
        {ui->Option3, QStringLiteral("Win 3.1 or 3.11 with MSDOS")},
    };
    const std::pair<QAbstractButton*, QString> speeds[] = {
        {ui->Option4, QStringLiteral("14.4")},
        {ui->Option5, QStringLiteral("19.2")},
        {ui->Option6, QStringLiteral("28.8")},
        {ui->Option7, QStringLiteral("ISDN")},
    };
    const std::pair<QAbstractButton*, QString> services[] = {
        {ui->Check1, QStringLiteral("Compuserve")},
        {ui->Check2, QStringLiteral("AOL")},
        {ui->Check3, QStringLiteral("Internet")},
        {ui->Check4, QStringLiteral("Prodogy")},
    };
    // An option button is chosen however it was selected: a click, or the
    // arrow keys within its frame.
    for (const auto& [button, value] : systems)
        connect(button, &QAbstractButton::toggled, this, [this, value](bool chosen) {
            if (chosen)
                operatingSystem_ = value;
        });
    for (const auto& [button, value] : speeds)
        connect(button, &QAbstractButton::toggled, this, [this, value](bool chosen) {
            if (chosen)
                modemSpeed_ = value;
        });
    for (const auto& [box, service] : services)
        connect(box, &QAbstractButton::toggled, this,
                [this, service](bool checked) { noteService(service, checked); });
}

QString RegistrationWindow::onlineServices() const {
    QString list;
    for (const QString& service : checkedServices_)
        list += service + QLatin1Char(' ');
    return list;
}

void RegistrationWindow::noteService(const QString& service, bool checked) {
    // The file reports the services the user uses: a box cleared again takes
    // its service off the list, and one checked again goes to its end.
    checkedServices_.removeAll(service);
    if (checked)
        checkedServices_.append(service);
}

void RegistrationWindow::writeRegistration() {
    const QString path = registrationFilePath(directory_);
    const RegistrationDetails details{ui->Text1->text(), ui->Text2->text(), operatingSystem_,
                                      onlineServices(), modemSpeed_};
    const QString fault = writeRegistrationFile(
        path, registrationText(details, QDateTime::currentDateTime(), QLocale()));
    if (!fault.isEmpty()) {
        // The window stays as it is, with everything entered, for another try.
        MessageBox::critical(this, windowTitle(),
                             tr("The registration file %1 could not be written:\n%2")
                                 .arg(QDir::toNativeSeparators(path), fault));
        return;
    }
    QStringList thanks = {
        QStringLiteral("Now that you have filled out this form,"),
        QStringLiteral("E-mail the file Regster.rg to me at "),
        ContactAddress() + QStringLiteral(". When you do this"),
        QStringLiteral("you will get data base and EXE upgrades"),
        QStringLiteral("by E-mail."),
    };
    // The designed words send the user to the program's folder; a file
    // written elsewhere is found by the folder named after them.
    const QString folder = QFileInfo(path).absolutePath();
    if (QDir(folder) != QDir(programDirectory_))
        thanks << QString()
               << tr("Regster.rg is in the folder %1").arg(QDir::toNativeSeparators(folder));
    MessageBox::information(this, QStringLiteral("Thank You For Regersting"),
                            thanks.join(QLatin1Char('\r')));
    hide();
}
