#pragma once
// The whole COM runtime in one include.
#include "com/activation.h"
#include "com/class_factory.h"
#include "com/comptr.h"
#include "com/connection_points.h"
#include "com/dispatch.h"
#include "com/enum_variant.h"
#include "com/errorinfo.h"
#include "com/object.h"
#include "com/persist.h"
#include "com/types.h"
#include "com/unknown.h"
#include "com/variant.h"
