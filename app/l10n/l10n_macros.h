#pragma once

// Helpers that turn the parameter list of a message row of text_keys.def,
// written as "(a)" or "(a, b)", into C++ code.

#define QUVO_L10N_CAT_(a, b) a##b
#define QUVO_L10N_CAT(a, b) QUVO_L10N_CAT_(a, b)
#define QUVO_L10N_COUNT_(a, b, n, ...) n
#define QUVO_L10N_COUNT(...) QUVO_L10N_COUNT_(__VA_ARGS__, 2, 1, 0)

// "const QString& a, const QString& b"
#define QUVO_L10N_DECL_1(a) const QString& a
#define QUVO_L10N_DECL_2(a, b) const QString& a, const QString& b
#define QUVO_L10N_DECL(...) QUVO_L10N_CAT(QUVO_L10N_DECL_, QUVO_L10N_COUNT(__VA_ARGS__))(__VA_ARGS__)

// "a, b"
#define QUVO_L10N_ARGS(...) __VA_ARGS__

// "\"a\", \"b\""
#define QUVO_L10N_NAMES_1(a) #a
#define QUVO_L10N_NAMES_2(a, b) #a, #b
#define QUVO_L10N_NAMES(...) QUVO_L10N_CAT(QUVO_L10N_NAMES_, QUVO_L10N_COUNT(__VA_ARGS__))(__VA_ARGS__)
