// The records the client library hands across its boundary (the notification
// registration, one phone, one phone's app) and the notification callback, as
// the library's public header defines them.
#pragma once

#include "conn_lib/include/vq_conn_lib.h"

using ConnLibCore_NotiCallback = CONN_NOTI_CALLBACK;
