#include "failure_document.h"
