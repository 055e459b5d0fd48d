// The check of a copy's version resource layout, made before the platform's
// version functions are given the file (version_layout.cpp).
#ifndef QUVDB_VERSION_LAYOUT_H
#define QUVDB_VERSION_LAYOUT_H

#include <windows.h>

// FALSE when the way from the file's headers to its version resource (type
// 16, id 1, the language the resource search takes) leads outside
// the image the file maps to, or the file cannot be read: such a
// copy is taken as one without a version resource, and the platform's
// version functions, which would read where the layout points, are not
// called. TRUE otherwise, also when the way ends inside the file before a
// version resource is found (the platform then says so itself).
BOOL IsVersionLayoutSound(LPCSTR path);

#endif
