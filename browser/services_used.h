// Form-set loading and storage operations the engine calls.
#pragma once

#include "formset/formset.h"
#include "formset/load.h"
#include "storage/config_string.h"
#include "storage/storage.h"
