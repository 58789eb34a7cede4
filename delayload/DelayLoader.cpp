#include "delayload/DelayLoader.h"

DelayLoader& DelayLoader::Instance()
{
    static DelayLoader loader;
    return loader;
}
