/*
 * Exports symbols while the library is built and imports them elsewhere.
 */
#ifndef VORMAK_GLOBAL_H
#define VORMAK_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(LIBVORMAK_LIBRARY)
#  define LIBVORMAK_EXPORT Q_DECL_EXPORT
#else
#  define LIBVORMAK_EXPORT Q_DECL_IMPORT
#endif

#endif
