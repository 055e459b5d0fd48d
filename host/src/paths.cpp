/* Windows paths to host paths. Drive C: is the folder QUVDB_HOST_ROOT names;
 * no other drive, UNC name or device name exists. '\' and '/' both separate
 * components; "." is dropped and ".." goes up one component but never above
 * the root. The host path is built only from component names that passed
 * this, so nothing outside the root can be reached by what a path holds.
 * Each component is matched ignoring case: the exact name first, else the
 * folder is scanned. A relative path (also "C:name") is taken relative to
 * the Windows directory, the stand-in's only current directory. No length
 * limit is set here: a caller's bounds are the caller's job. */
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "host_internal.h"

typedef struct TEXT_BUILDER {
    char *text;
    size_t length;
    size_t capacity;
    BOOL failed;
} TEXT_BUILDER;

static void AppendBytes(TEXT_BUILDER *builder, const char *bytes, size_t count)
{
    if (builder->failed)
        return;
    if (builder->length + count + 1 > builder->capacity) {
        size_t capacity = builder->capacity ? builder->capacity : 64;
        while (capacity < builder->length + count + 1)
            capacity *= 2;
        char *grown = (char *)realloc(builder->text, capacity);
        if (grown == NULL) {
            builder->failed = TRUE;
            return;
        }
        builder->text = grown;
        builder->capacity = capacity;
    }
    memcpy(builder->text + builder->length, bytes, count);
    builder->length += count;
    builder->text[builder->length] = '\0';
}

static BOOL IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

/* Characters Windows does not allow in a file name. */
static BOOL IsValidComponent(const char *name, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c < 32 || strchr("<>:\"|?*", c) != NULL)
            return FALSE;
    }
    return TRUE;
}

/* Appends "/" and the on-disk name of component (name, length) in the folder
 * builder->text: the exact name if it exists, else the first name in byte
 * order that equals it ignoring case, else the name as given. */
static void AppendResolved(TEXT_BUILDER *builder, const char *name, size_t length)
{
    size_t folderLength = builder->length;
    AppendBytes(builder, "/", 1);
    AppendBytes(builder, name, length);
    if (builder->failed)
        return;
    struct stat st;
    if (lstat(builder->text, &st) == 0)
        return;

    builder->text[folderLength] = '\0';
    DIR *dir = opendir(folderLength ? builder->text : "/");
    builder->text[folderLength] = '/';
    if (dir == NULL)
        return;
    char *best = NULL;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        if (!HostEqualNoCase(entry->d_name, strlen(entry->d_name), name, length))
            continue;
        if (best == NULL || strcmp(entry->d_name, best) < 0) {
            free(best);
            best = strdup(entry->d_name);
        }
    }
    closedir(dir);
    if (best != NULL) {
        builder->length = folderLength + 1;
        AppendBytes(builder, best, strlen(best));
        free(best);
    }
}

typedef struct COMPONENT {
    const char *name;
    size_t length;
} COMPONENT;

BOOL HostMapPath(LPCSTR path, HOST_PATH *out, DWORD *error)
{
    out->host = NULL;
    out->windows = NULL;
    const char *root = HostRootDir();
    if (root == NULL || path == NULL || path[0] == '\0') {
        *error = ERROR_PATH_NOT_FOUND;
        return FALSE;
    }

    const char *p = path;
    BOOL relative;
    if (IsSeparator(p[0]) && IsSeparator(p[1])) {
        *error = ERROR_PATH_NOT_FOUND; /* UNC and device names: no such place */
        return FALSE;
    }
    if (p[0] != '\0' && p[1] == ':') {
        if (HostFoldAscii((unsigned char)p[0]) != 'c') {
            *error = ERROR_PATH_NOT_FOUND;
            return FALSE;
        }
        p += 2;
        relative = !IsSeparator(p[0]);
    } else {
        relative = !IsSeparator(p[0]);
    }

    size_t capacity = 2;
    for (const char *q = p; *q; q++)
        capacity += IsSeparator(*q) ? 1 : 0;
    COMPONENT *components = (COMPONENT *)malloc(capacity * sizeof(COMPONENT));
    if (components == NULL) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return FALSE;
    }
    size_t count = 0;
    if (relative) {
        components[count].name = "windows";
        components[count].length = 7;
        count++;
    }
    while (*p) {
        while (IsSeparator(*p))
            p++;
        const char *start = p;
        while (*p && !IsSeparator(*p))
            p++;
        size_t length = (size_t)(p - start);
        if (length == 0 || (length == 1 && start[0] == '.'))
            continue;
        if (length == 2 && start[0] == '.' && start[1] == '.') {
            if (count > 0)
                count--;
            continue;
        }
        if (!IsValidComponent(start, length)) {
            free(components);
            *error = ERROR_INVALID_NAME;
            return FALSE;
        }
        components[count].name = start;
        components[count].length = length;
        count++;
    }

    TEXT_BUILDER host = {NULL, 0, 0, FALSE};
    TEXT_BUILDER windows = {NULL, 0, 0, FALSE};
    size_t rootLength = strlen(root);
    while (rootLength > 1 && root[rootLength - 1] == '/')
        rootLength--;
    if (rootLength == 1 && root[0] == '/')
        rootLength = 0; /* components add their own "/" */
    AppendBytes(&host, root, rootLength);
    AppendBytes(&host, "", 0);
    AppendBytes(&windows, "C:\\", 3);
    for (size_t i = 0; i < count; i++) {
        AppendResolved(&host, components[i].name, components[i].length);
        if (i > 0)
            AppendBytes(&windows, "\\", 1);
        AppendBytes(&windows, components[i].name, components[i].length);
    }
    free(components);
    if (host.length == 0)
        AppendBytes(&host, "/", 1); /* the root is "/" and nothing follows */
    if (host.failed || windows.failed || host.text == NULL) {
        free(host.text);
        free(windows.text);
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return FALSE;
    }
    out->host = host.text;
    out->windows = windows.text;
    return TRUE;
}

void HostFreePath(HOST_PATH *path)
{
    free(path->host);
    free(path->windows);
    path->host = NULL;
    path->windows = NULL;
}

char *HostWindowsDirHostPath(void)
{
    HOST_PATH path;
    DWORD error;
    if (!HostMapPath("C:\\windows", &path, &error))
        return NULL;
    free(path.windows);
    return path.host;
}
