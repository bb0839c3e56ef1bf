#pragma once
// The compiled-in module catalog: five fixed lists, each built once on first read.

#include "modules/KIVModuleSpec.h"

#include <QList>

namespace KIVModules {
const QList<KIVModuleSpec>& chats();
const QList<KIVModuleSpec>& social();
const QList<KIVModuleSpec>& create();
const QList<KIVModuleSpec>& discover();
const QList<KIVModuleSpec>& me();
} // namespace KIVModules
