// The window's tests: every registered Qt Test class, on one application.

#include "ui/UiTestSupport.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return uitest::runTestClasses(argc, argv);
}
