#include "imposterpart.h"
