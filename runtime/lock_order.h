// Every lock of the program, in lock order, with what each guards. Nothing
// here is code to call: the header is the one place where the order is
// written. Each lock is declared beside what it guards, annotated for clang's
// thread-safety analysis (platform/thread_annotations.h), which checks the
// guards and, within a function, the order.
//
// The rule: a thread that holds a lock takes only locks further down the
// table. The network lock is the one recursive lock; the others block a
// thread that takes them twice.
//
//  #  lock                          kind, declared in                   guards
//  1  g_accept_work                 mutex, server/server_locks.h        the accept thread's work: while it is held the
//                                                                       accept thread waits in its accept, using none
//                                                                       of the server's contexts and semaphores
//  2  g_semaphore_lifetime          mutex, server/server_locks.h        the making and freeing of "coutSemaphore" and
//                                                                       "execSemaphore", and a shutdown's use of the
//                                                                       latter
//  3  "execSemaphore"               semaphore, server/server_locks.h    the controller slot and every call into the
//                                                                       controller: one message is handled at a time
//  4  "coutSemaphore"               semaphore, server/server_locks.h    the server's console lines and the lines of
//                                                                       "server.log" that belong together
//  5  g_client_list_lock            mutex, server/server_locks.h        the client lists and the client sockets as the
//                                                                       shutdown and the cleanup see them; the clients'
//                                                                       names and the lines that settle them
//  6  "net_exist_semaphore"         semaphore, server/process_state.h   the network's and the curses window's making
//                                                                       and dropping; the key thread's look at them
//  7  "myFlexiSemaphore_instance"   recursive, runtime/                 the network: the step's network phase, every
//     (the network lock)            my_flexi_semaphore.h                read-out and every file load and save
//  8  "step_completion_semaphore"   semaphore, server/process_state.h   the step's read-outs for the screen and the data
//                                                                       log while the key thread copies them
//  9  each log's mutex              mutex, runtime/log_file_buffer.h    a log file's unfinished lines and a held log's
//                                                                       lines: a line reaches the file whole
// 10  g_curses_lock                 mutex, server/process_state.h       every curses call and the curses window; read-
//                                                                       outs are taken before it
// 11  g_output_lock                 mutex, runtime/console_report.cpp   standard output: a text's pieces stay together;
//                                                                       the count of lost report lines
// 12  "myFlexiSemaphore_outer_lock" semaphore, runtime/                 the free slots of the recursive locks, taken
//                                                                       my_flexi_semaphore.cpp              while one is constructed
// 13  "memory_manager_semaphore"    semaphore, runtime/memory_pool.h    the memory pool; taken by any allocation, so
//                                                                       under any of the locks above
//
// Below the program's own locks the platform layer has mutexes that no
// caller sees and under which nothing else is taken: each kernel object's
// (a semaphore's or an event's state, platform/kernel_object.h), the name
// registry's (platform/handles.cpp) and the debug output's
// (platform/debug_output.cpp).
#pragma once
