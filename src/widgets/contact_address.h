#pragma once

#include <QString>

// The maker's e-mail address, to which users send their registration file.
// It is fixed when the program is built (the CMake setting
// ZENTORRA_CONTACT_ADDRESS); nothing at run time changes it.
inline QString ContactAddress() {
    return QStringLiteral(ZENTORRA_CONTACT_ADDRESS);
}
