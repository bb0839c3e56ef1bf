#pragma once
// The compiled-in module catalog: five fixed lists, each built once on first read. Their texts are
// written in English; screens show them through text().

#include "modules/KIVModuleSpec.h"

#include <QList>

namespace KIVModules {
// A title, subtitle or action of the catalog in the app's language.
QString text(const QString& english);

const QList<KIVModuleSpec>& chats();
const QList<KIVModuleSpec>& social();
const QList<KIVModuleSpec>& create();
const QList<KIVModuleSpec>& discover();
const QList<KIVModuleSpec>& me();
} // namespace KIVModules
