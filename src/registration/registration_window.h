#pragma once

#include "widgets/modal_window.h"

#include <QCoreApplication>
#include <QStringList>
#include <memory>

namespace Ui {
class RegistrationWindow;
}

// The registration window: the user's name and e-mail address, operating
// system, online services and modem speed, written on OK to the
// registration file in the directory it is given (the one of the database
// in use) for the user to send to the maker.
// Like every modal window, it is only hidden, so that everything entered and
// chosen is there again at the next showing, until the program ends.
class RegistrationWindow : public ModalWindow {
    Q_OBJECT

  public:
    // `directory` holds the file; `programDirectory` is the program's own
    // folder (the same when not given). Where the two differ (the user's
    // own copy of the database is in use), the thanks say which folder
    // holds the file, which the designed words take to be the program's.
    explicit RegistrationWindow(QString directory = QCoreApplication::applicationDirPath(),
                                QWidget* parent = nullptr, QString programDirectory = {});
    ~RegistrationWindow() override;

    // The operating system chosen, as the file reports it.
    const QString& operatingSystem() const { return operatingSystem_; }
    // The online services whose boxes are checked, in the order they were
    // checked, each followed by one blank.
    QString onlineServices() const;
    // The modem speed chosen, as the file reports it.
    const QString& modemSpeed() const { return modemSpeed_; }

  private:
    void connectChoices();
    void noteService(const QString& service, bool checked);
    void writeRegistration();

    std::unique_ptr<Ui::RegistrationWindow> ui;
    QString directory_;
    QString programDirectory_;
    QString operatingSystem_;
    QStringList checkedServices_;
    QString modemSpeed_;
};
