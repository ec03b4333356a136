// The answers of a mirroring window that has no services: nothing around it.
#include "PSSWindow/PSSWindowQuietAnswers.h"

PSSWindowServices& noPSSWindowServices()
{
    static PSSWindowQuietAnswers none;
    return none;
}
