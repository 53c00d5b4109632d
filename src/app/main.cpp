#include "app/form1.h"
#include "data/large_allocator.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    reuseFreedMemory();
    QApplication app(argc, argv);
    Form1 form;
    form.show();
    form.activateWindow();
    return app.exec();
}
