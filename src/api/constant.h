// STREV_API_CONSTANT(Type, Name, initializer...): a named value of the contracts (a status, a
// kind, a sentinel error), declared where its type is documented and defined once.
//
// Every file that includes a header only sees `extern const Type Name`; constants.cpp defines
// them all, so no other file builds, guards or registers the destruction of hundreds of
// texts at start-up. The definitions run before any other start-up code of the program
// (init_priority), so a table built at start-up elsewhere may use them freely.
#pragma once

#ifndef STREV_API_CONSTANT
#ifdef STREV_API_DEFINE_CONSTANTS
#define STREV_API_CONSTANT(Type, Name, ...) \
  extern const Type Name;                   \
  [[gnu::init_priority(101)]] const Type Name { __VA_ARGS__ }
#else
#define STREV_API_CONSTANT(Type, Name, ...) extern const Type Name
#endif
#endif
