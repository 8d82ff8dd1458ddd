#include "UUIPackage.h"
namespace tabulith {}
