// A small thread layer over POSIX threads: threads, mutexes and sleeping.
#pragma once
