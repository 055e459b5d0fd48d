/* Windows paths to host paths. Drive C: is the folder QUVDB_HOST_ROOT names;
 * no other drive, UNC name or device name exists. '\' and '/' both separate
 * components; "." is dropped and ".." goes up one component but never above
 * the root. The host path is built only from component names that passed
 * this, so nothing outside the root can be reached by what a path holds.
 * Each component is matched ignoring case: the exact name first, else the
 * folder is scanned. A relative path (also "C:name") is taken relative to
 * the Windows directory, the stand-in's only current directory. Trailing
 * dots (and, in the last component, spaces) are dropped, as Windows does.
 * No length limit is set here: a caller's bounds are the caller's job. */
#include <dirent.h>
#include <errno.h>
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
    char *grown = (char *)HostGrow(builder->text, &builder->capacity, builder->length + count + 1, 1, 64);
    if (grown == NULL) {
        builder->failed = TRUE;
        return;
    }
    builder->text = grown;
    memcpy(builder->text + builder->length, bytes, count);
    builder->length += count;
    builder->text[builder->length] = '\0';
}

/* Characters Windows does not allow in a file name (by character: a trail
 * byte 0x7C is no '|'). */
static BOOL IsValidComponent(UINT codePage, const char *name, size_t length)
{
    for (size_t i = 0; i < length;) {
        unsigned c = (BYTE)name[i];
        if (c < 0x80)
            i++; /* no lead byte is below 0x80: the common case needs no lookup */
        else
            i += HostReadChar(codePage, name + i, length - i, &c);
        if (c < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
            c == '*')
            return FALSE;
    }
    return TRUE;
}

/* Appends "/" and the on-disk name of component (name, length) in the folder
 * builder->text: the exact name if it exists, else the first name in byte
 * order that equals it ignoring case, else the name as given. */
static void AppendResolved(UINT codePage, TEXT_BUILDER *builder, const char *name, size_t length)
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
    /* readdir on a stream of this call's own: other threads' streams are
     * not shared with it, so no reentrant form is needed. */
    while ((entry = readdir(dir)) != NULL) {
        if (!HostEqualNoCase(codePage, entry->d_name, strlen(entry->d_name), name, length))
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

/* The start of path below drive C:, past "C:" when it is given; NULL (with
 * *error set) for no path, a UNC or device name, or another drive. */
static const char *SkipDrive(LPCSTR path, DWORD *error)
{
    if (path == NULL || path[0] == '\0') {
        *error = ERROR_PATH_NOT_FOUND;
        return NULL;
    }
    if (HostIsSeparator(path[0]) && HostIsSeparator(path[1])) {
        *error = ERROR_PATH_NOT_FOUND; /* UNC and device names: no such place */
        return NULL;
    }
    if (path[1] == ':') {
        if (HostFoldAscii((unsigned char)path[0]) != 'c') {
            *error = ERROR_PATH_NOT_FOUND;
            return NULL;
        }
        return path + 2;
    }
    return path;
}

/* The code page that splits p into characters. In plain ASCII every byte is
 * a character whatever the code page, so the setting is only read for a
 * path that holds other bytes. */
static UINT CodePageOf(const char *p)
{
    for (const char *q = p; *q; q++) {
        if ((BYTE)*q >= 0x80)
            return HostCodePage();
    }
    return 1252;
}

/* Splits p at its separators into raw, which has room for every part;
 * returns the number of parts (empty ones are dropped). */
static size_t SplitComponents(UINT codePage, const char *p, COMPONENT *raw)
{
    size_t rawCount = 0;
    while (*p) {
        while (HostIsSeparator(*p))
            p++;
        const char *start = p;
        while (*p && !HostIsSeparator(*p))
            /* a trail byte 0x5C is no separator; below 0x80 no byte leads */
            p += (BYTE)*p < 0x80 ? 1 : HostCharLength(codePage, p);
        if (p > start) {
            raw[rawCount].name = start;
            raw[rawCount].length = (size_t)(p - start);
            rawCount++;
        }
    }
    return rawCount;
}

/* Normalises the raw parts into out as Windows does (see ParseComponents);
 * a relative path starts in the Windows directory. Returns the number of
 * components, or (size_t)-1 for a name that no path may hold. */
static size_t NormaliseComponents(UINT codePage, BOOL relative, BOOL patternLast, const COMPONENT *raw,
                                  size_t rawCount, COMPONENT *out)
{
    size_t used = 0;
    if (relative) {
        out[used].name = "windows";
        out[used].length = 7;
        used++;
    }
    for (size_t i = 0; i < rawCount; i++) {
        const char *name = raw[i].name;
        size_t length = raw[i].length;
        BOOL last = i + 1 == rawCount;
        if (length == 1 && name[0] == '.')
            continue;
        if (length == 2 && name[0] == '.' && name[1] == '.') {
            if (used > 0)
                used--;
            continue;
        }
        while (length > 0 && (name[length - 1] == '.' || (last && name[length - 1] == ' ')))
            length--;
        BOOL checkNames = !(last && patternLast);
        if ((length == 0 && !last) || (checkNames && !IsValidComponent(codePage, name, length)))
            return (size_t)-1;
        out[used].name = name;
        out[used].length = length;
        used++;
    }
    return used;
}

/* Splits path into the components of its full path below the root, as
 * Windows normalises it: "." dropped, ".." going up (never above the root),
 * trailing dots dropped from a component, and trailing dots and spaces from
 * the last one. With patternLast, the last component may hold wildcards.
 * *components is malloc'd. */
static BOOL ParseComponents(LPCSTR path, BOOL patternLast, COMPONENT **components, size_t *count,
                            DWORD *error)
{
    *components = NULL;
    *count = 0;
    const char *p = SkipDrive(path, error);
    if (p == NULL)
        return FALSE;
    BOOL relative = !HostIsSeparator(p[0]);

    size_t capacity = 2;
    for (const char *q = p; *q; q++)
        capacity += HostIsSeparator(*q) ? 1 : 0;
    COMPONENT *raw = (COMPONENT *)malloc(capacity * sizeof(COMPONENT));
    COMPONENT *out = (COMPONENT *)malloc(capacity * sizeof(COMPONENT));
    if (raw == NULL || out == NULL) {
        free(raw);
        free(out);
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return FALSE;
    }
    UINT codePage = CodePageOf(p);
    size_t rawCount = SplitComponents(codePage, p, raw);
    size_t used = NormaliseComponents(codePage, relative, patternLast, raw, rawCount, out);
    free(raw);
    if (used == (size_t)-1) {
        free(out);
        *error = ERROR_INVALID_NAME;
        return FALSE;
    }
    *components = out;
    *count = used;
    return TRUE;
}

/* Appends "/" and each component's name as given. */
static void AppendAsGiven(TEXT_BUILDER *host, const COMPONENT *components, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        AppendBytes(host, "/", 1);
        AppendBytes(host, components[i].name, components[i].length);
    }
}

/* Builds the host and Windows paths of components under the root. When
 * the path exists with every name as given, that is what the component
 * scan would find too (the exact name wins at every level), so one lstat
 * of the whole path stands for one lstat a component; only a path that
 * does not exist that way is resolved component by component. With
 * asGiven, nothing is looked up: the host path holds the names as given,
 * for a caller that opens it and maps again without asGiven when that
 * fails. */
static BOOL BuildPaths(const char *root, const COMPONENT *components, size_t count, BOOL asGiven,
                       HOST_PATH *out, DWORD *error)
{
    TEXT_BUILDER host = {NULL, 0, 0, FALSE};
    TEXT_BUILDER windows = {NULL, 0, 0, FALSE};
    size_t rootLength = strlen(root);
    while (rootLength > 1 && root[rootLength - 1] == '/')
        rootLength--;
    if (rootLength == 1 && root[0] == '/')
        rootLength = 0; /* components add their own "/" */
    size_t needed = rootLength + 2;
    for (size_t i = 0; i < count; i++)
        needed += components[i].length + 1;
    host.text = (char *)malloc(needed);
    host.capacity = host.text ? needed : 0; /* one block for the names as given */
    windows.text = (char *)malloc(needed - rootLength + 3);
    windows.capacity = windows.text ? needed - rootLength + 3 : 0;
    AppendBytes(&host, root, rootLength);
    AppendBytes(&host, "", 0);
    AppendBytes(&windows, "C:\\", 3);
    for (size_t i = 0; i < count; i++) {
        if (i > 0)
            AppendBytes(&windows, "\\", 1);
        AppendBytes(&windows, components[i].name, components[i].length);
    }
    AppendAsGiven(&host, components, count);
    struct stat st;
    if (!asGiven && !host.failed && count > 0 && lstat(host.text, &st) != 0) {
        host.length = rootLength;
        host.text[rootLength] = '\0';
        UINT codePage = HostCodePage();
        for (size_t i = 0; i < count; i++)
            AppendResolved(codePage, &host, components[i].name, components[i].length);
    }
    if (host.length == 0)
        AppendBytes(&host, "/", 1); /* the root is "/" and nothing follows */
    if (host.failed || windows.failed) {
        free(host.text);
        free(windows.text);
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return FALSE;
    }
    out->host = host.text;
    out->windows = windows.text;
    return TRUE;
}

BOOL HostMapPath(LPCSTR path, HOST_PATH *out, DWORD *error)
{
    out->host = NULL;
    out->windows = NULL;
    const char *root = HostRootDir();
    if (root == NULL) {
        *error = ERROR_PATH_NOT_FOUND;
        return FALSE;
    }
    COMPONENT *components;
    size_t count;
    if (!ParseComponents(path, FALSE, &components, &count, error))
        return FALSE;
    BOOL built = FALSE;
    if (count > 0 && components[count - 1].length == 0)
        *error = ERROR_FILE_NOT_FOUND; /* a last name of dots and spaces only */
    else
        built = BuildPaths(root, components, count, FALSE, out, error);
    free(components);
    return built;
}

BOOL HostMapSearchPath(LPCSTR path, BOOL asGiven, HOST_PATH *folder, char **pattern, DWORD *error)
{
    folder->host = NULL;
    folder->windows = NULL;
    *pattern = NULL;
    const char *root = HostRootDir();
    if (root == NULL) {
        *error = ERROR_PATH_NOT_FOUND;
        return FALSE;
    }
    COMPONENT *components;
    size_t count;
    if (!ParseComponents(path, TRUE, &components, &count, error))
        return FALSE;
    if (count == 0) {
        free(components);
        *error = ERROR_FILE_NOT_FOUND; /* the root itself is no entry */
        return FALSE;
    }
    *pattern = strndup(components[count - 1].name, components[count - 1].length);
    BOOL built = *pattern != NULL && BuildPaths(root, components, count - 1, asGiven, folder, error);
    if (*pattern == NULL)
        *error = ERROR_NOT_ENOUGH_MEMORY;
    free(components);
    if (!built) {
        free(*pattern);
        *pattern = NULL;
    }
    return built;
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

DWORD HostMissingFileError(const char *hostPath)
{
    struct stat st;
    if (stat(hostPath, &st) == 0)
        return ERROR_ACCESS_DENIED; /* a directory, or a file that would not open */
    if (errno != ENOENT)
        return ERROR_PATH_NOT_FOUND;
    const char *slash = strrchr(hostPath, '/');
    if (slash == NULL)
        return ERROR_PATH_NOT_FOUND;
    size_t length = slash == hostPath ? 1 : (size_t)(slash - hostPath);
    char *folder = strndup(hostPath, length);
    BOOL folderExists = folder != NULL && stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
    free(folder);
    return folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}
