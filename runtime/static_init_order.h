// The order in which the program's static objects are built before main (and
// destroyed after it, in reverse), across libraries: each definition carries
// its rank with KV_STATIC_RANK. Unranked statics come after all ranked ones.
//
// The standard streams come first: the logs are streams too, and a log that
// is not held reports a failed open on the console while it is built.
//
// What a report, a log line or the console may reach is never destroyed
// (runtime/never_destroyed.h): the exit runs destructors while other threads
// still run and while a log's closing lines may fail and be reported. Such
// an object keeps its rank for its construction, and whatever its end must
// do (a log's footer) is done at that rank by an object of its own.
#pragma once

#define KV_STATIC_RANK(rank) __attribute__((init_priority(rank)))

#define KV_RANK_STANDARD_DESCRIPTORS 990  // before any file or socket is opened
#define KV_RANK_IOSTREAMS 1000
#define KV_RANK_CONTROLLER_DATA_LOG 1010
#define KV_RANK_CHART_RECORDS 1020
#define KV_RANK_SERVER_LOG 1030
#define KV_RANK_REPORT_LOG 1035  // the runtime's reports into "server.log", gone before it
#define KV_RANK_CLIENT_CONTEXTS 1040
#define KV_RANK_CLIENT_THREADS 1050
#define KV_RANK_MEMORY_MANAGER_SEMAPHORE 1060
#define KV_RANK_FLEXI_INSTANCE 1070
