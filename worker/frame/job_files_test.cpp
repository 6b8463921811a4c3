#include "job_files.h"
