/*
 * Finds a font whose characters all take one width by measuring them: the preferred font first,
 * then the "monospace" family with typewriter hints, then the installed families, those that claim
 * fixed pitch first.
 */
#include "ui/Fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

bool hasOneWidth(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QLatin1Char('i'));
    // A zero or negative advance proves nothing, so the font is refused.
    if (width <= 0) return false;
    for (const char c : {'W', 'm', '0', '.', ' '})
        if (metrics.horizontalAdvance(QLatin1Char(c)) != width) return false;
    return true;
}

QFont monospaceFont(const QFont& preferred)
{
    if (hasOneWidth(preferred)) return preferred;
    QFont hinted = preferred;
    hinted.setFamilies({QStringLiteral("monospace")});
    hinted.setStyleHint(QFont::TypeWriter);
    hinted.setFixedPitch(true);
    if (hasOneWidth(hinted)) return hinted;
    // The families that say they are of one width first, then any.
    const QStringList families = QFontDatabase::families();
    for (const bool saysFixed : {true, false}) {
        for (const QString& family : families) {
            if (QFontDatabase::isFixedPitch(family) != saysFixed) continue;
            // Each candidate keeps the preferred font's size and style and changes only its
            // family.
            QFont candidate = preferred;
            candidate.setFamilies({family});
            if (hasOneWidth(candidate)) return candidate;
        }
    }
    // When no family measures as one width, the hinted font is returned anyway.
    return hinted;
}

QFont monospaceFont() { return monospaceFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)); }
