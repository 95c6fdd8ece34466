/*
 * Marks classes for export inside the library's build, for import elsewhere.
 */
#ifndef SORVANITE_GLOBAL_H
#define SORVANITE_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(LIBSORVANITE_LIBRARY)
#  define LIBSORVANITE_EXPORT Q_DECL_EXPORT
#else
#  define LIBSORVANITE_EXPORT Q_DECL_IMPORT
#endif

#endif
