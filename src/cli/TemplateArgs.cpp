#include "TemplateArgs.h"

#include "workspace/Settings.h"

namespace cli {

bool wantsHelp(const QStringList &args)
{
    return args.contains(QLatin1String("-h")) || args.contains(QLatin1String("--help"));
}

std::unique_ptr<output::Design> loadTemplate(const QString &path, QTextStream &err)
{
    auto t = std::make_unique<output::Design>();
    QString why;
    if (!output::readTemplate(path, workspace::Settings().outputDir(), *t, &why)) {
        err << "stampel-cli: " << path << ": " << why << "\n";
        return nullptr;
    }
    return t;
}

} // namespace cli
