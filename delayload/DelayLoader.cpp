/*
 * Hands every caller the same function-local static object, by reference.
 */
#include "delayload/DelayLoader.h"

namespace qv::delayload {

DelayLoader& DelayLoader::Instance() {
    static DelayLoader loader;
    return loader;
}

}  // namespace qv::delayload
