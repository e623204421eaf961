// The window's tests: every registered Qt Test class, on one application.

#include "ui/UiTestSupport.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return uitest::runTestClasses(argc, argv);
}
