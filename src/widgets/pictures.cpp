#include "pictures.h"

#include <initializer_list>

// The pictures live in the widgets library, a static library, whose
// resource table is linked in only when something refers to it.
static void loadPictures() {
    static const bool loaded = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)loaded;
}

namespace {

QIcon iconOfSizes(const char* name, std::initializer_list<int> sizes) {
    loadPictures();
    QIcon icon;
    for (const int size : sizes)
        icon.addFile(QStringLiteral(":/icons/%1-%2.png").arg(QLatin1String(name)).arg(size),
                     QSize(size, size));
    return icon;
}

} // namespace

QIcon ApplicationIcon() {
    return iconOfSizes("zentorra", {16, 32, 48, 64, 128, 256});
}

QIcon CopyrightIcon() {
    return iconOfSizes("copyright", {16, 32, 48});
}

QPixmap SmileyPicture() {
    loadPictures();
    return QPixmap(QStringLiteral(":/pictures/smiley.png"));
}

QCursor AboutPointer() {
    loadPictures();
    return QCursor(QPixmap(QStringLiteral(":/pictures/about-pointer.png")), 1, 1);
}
