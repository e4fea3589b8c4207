#pragma once
// Everything about object templates in one include: editor-set fields, the component
// registry, template references and resource loading.

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Fields.h"
#include "platform/core/Resources.h"
