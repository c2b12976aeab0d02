#pragma once

#include "sdk/widgets/MyLineEdit.h"
#include "ui_PayForm.h"
