// stampel-cli: the headless front end on the same engine as the desktop program.
#include "media/MediaLibs.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QString why;
    if (!media::LibAVLoaded(&why)) {
        err << "stampel-cli: " << why << "\n";
        return 2;
    }
    err << "usage: stampel-cli COMMAND ...\n";
    return 2;
}
