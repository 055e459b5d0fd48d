/* GetPrivateProfileStringA over the parsed file of profile_parse.cpp.
 * A file name without a folder names a file in the Windows directory; a
 * null file name is win.ini. Section and key names match ignoring case,
 * with blanks around the asked-for names dropped. The first section of a
 * name is the one read. */
#include <stdlib.h>
#include <string.h>

#include "host_internal.h"
#include "profile.h"
#include "quvdb_host.h"

static size_t TextLength(const char *text)
{
    return text ? strlen(text) : 0;
}

static BOOL IsQueryBlank(unsigned char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x1A;
}

static PROFILE_TEXT TrimQuery(const char *name)
{
    PROFILE_TEXT text;
    size_t length = strlen(name);
    while (length > 0 && IsQueryBlank((unsigned char)*name)) {
        name++;
        length--;
    }
    while (length > 0 && IsQueryBlank((unsigned char)name[length - 1]))
        length--;
    text.start = name;
    text.length = length;
    return text;
}

/* Copies at most size-1 bytes and a NUL; returns the bytes copied. */
static DWORD CopyCut(LPSTR buffer, DWORD size, const char *text, size_t length)
{
    if (buffer == NULL || size == 0)
        return 0;
    if (length > size - 1)
        length = size - 1;
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    return (DWORD)length;
}

/* A value wholly in matching quotes (' or ") loses them. As with Wine, the
 * closing quote is dropped by cutting the last character copied, and only
 * when the buffer reaches it: a buffer one short of the unquoted text loses
 * one more character. */
static DWORD CopyValue(LPSTR buffer, DWORD size, const char *text, size_t length)
{
    BOOL quoted = length >= 2 && (text[0] == '"' || text[0] == '\'') && text[length - 1] == text[0];
    if (!quoted)
        return CopyCut(buffer, size, text, length);
    size_t rest = length - 1; /* the text after the opening quote */
    if (size == 0)
        return 0;
    size_t copied = rest < size - 1 ? rest : size - 1;
    if (size >= rest && copied > 0)
        copied--;
    return CopyCut(buffer, size, text + 1, copied);
}

/* Names, each followed by a NUL, and one more NUL after the last. A list
 * that does not fit keeps its first size-2 bytes and a NUL, and returns
 * size-2; as with Wine, the last byte of the buffer is then not written
 * (the documentation promises a second NUL there; callers must go by the
 * returned length). */
typedef struct LIST_WRITER {
    LPSTR buffer;
    DWORD size;
    size_t length; /* of the whole list, written or not */
} LIST_WRITER;

static void AddListName(LIST_WRITER *list, const char *name, size_t length)
{
    for (size_t i = 0; i <= length; i++, list->length++) {
        if (list->length < (size_t)list->size - 1)
            list->buffer[list->length] = i < length ? name[i] : '\0';
    }
}

static DWORD FinishList(LIST_WRITER *list)
{
    if (list->length + 2 <= list->size) {
        list->buffer[list->length] = '\0';
        return (DWORD)list->length;
    }
    list->buffer[list->size - 2] = '\0';
    return list->size - 2;
}

/* FALSE when the buffer cannot hold a list: nothing (size 0) or just a NUL. */
static BOOL StartList(LIST_WRITER *list, LPSTR buffer, DWORD size)
{
    list->buffer = buffer;
    list->size = size;
    list->length = 0;
    if (buffer == NULL || size == 0)
        return FALSE;
    if (size < 2) {
        buffer[0] = '\0';
        return FALSE;
    }
    return TRUE;
}

static DWORD CopySectionNames(const PROFILE_FILE *file, LPSTR buffer, DWORD size)
{
    LIST_WRITER list;
    if (!StartList(&list, buffer, size))
        return 0;
    /* Once the list no longer fits, the rest changes nothing. */
    for (size_t i = 0; i < file->sectionCount && list.length + 2 <= size; i++) {
        const PROFILE_TEXT *name = &file->sections[i].name;
        if (name->length > 0)
            AddListName(&list, name->start, name->length);
    }
    return FinishList(&list);
}

static const PROFILE_SECTION *FindSection(const PROFILE_FILE *file, PROFILE_TEXT name)
{
    return ProfileFindSection(file, name.start, name.length);
}

/* Keys without '=' and comment lines are not listed; a key with an empty
 * name before its '=' is. */
static BOOL IsListedKey(const PROFILE_KEY *key)
{
    return key->hasValue && !(key->name.length > 0 && key->name.start[0] == ';');
}

static DWORD CopyKeyNames(const PROFILE_SECTION *section, const PROFILE_FILE *file,
                          LPSTR buffer, DWORD size)
{
    LIST_WRITER list;
    if (!StartList(&list, buffer, size))
        return 0;
    for (size_t i = 0; i < section->keyCount; i++) {
        const PROFILE_KEY *key = &file->keys[section->firstKey + i];
        if (IsListedKey(key))
            AddListName(&list, key->name.start, key->name.length);
    }
    return FinishList(&list);
}

/* The key list, or the default when the list comes out empty or starts with
 * an empty name. Built aside first: only the text returned and its NUL
 * reach the caller's buffer. */
static DWORD CopyKeyList(const PROFILE_SECTION *section, const PROFILE_FILE *file,
                         const char *def, size_t defLength, LPSTR buffer, DWORD size)
{
    if (buffer == NULL || size == 0)
        return 0;
    size_t whole = 2;
    for (size_t i = 0; section != NULL && i < section->keyCount; i++) {
        const PROFILE_KEY *key = &file->keys[section->firstKey + i];
        if (IsListedKey(key))
            whole += key->name.length + 1;
    }
    DWORD scratchSize = whole < size ? (DWORD)whole : size;
    char *scratch = (char *)malloc(scratchSize);
    if (scratch == NULL)
        return CopyCut(buffer, size, "", 0);
    scratch[0] = '\0';
    DWORD copied = 0;
    if (section != NULL)
        copied = CopyKeyNames(section, file, scratch, scratchSize);
    if (scratch[0] == '\0')
        copied = CopyValue(buffer, size, def, defLength);
    else
        memcpy(buffer, scratch, (size_t)copied + 1);
    free(scratch);
    return copied;
}

static const PROFILE_KEY *FindKey(const PROFILE_SECTION *section, const PROFILE_FILE *file,
                                  PROFILE_TEXT name)
{
    for (size_t i = 0; i < section->keyCount; i++) {
        const PROFILE_KEY *key = &file->keys[section->firstKey + i];
        if (HostEqualAsciiNoCase(file->codePage, key->name.start, key->name.length, name.start,
                                 name.length) &&
            !ProfileTextIsLossy(file, key->name))
            return key;
    }
    return NULL;
}

/* The host path of the profile file: a bare name lies in the Windows directory. */
static char *ProfileHostPath(LPCSTR fileName)
{
    HOST_PATH path;
    DWORD error;
    if (!HostMapPath(fileName ? fileName : "win.ini", &path, &error))
        return NULL;
    free(path.windows);
    return path.host;
}

static DWORD ReadProfile(const PROFILE_FILE *file, LPCSTR section, LPCSTR key,
                         const char *def, size_t defLength, LPSTR buffer, DWORD size)
{
    if (section == NULL)
        return CopySectionNames(file, buffer, size);
    if (key == NULL) {
        /* The key list takes the section name as given, blanks and all. */
        PROFILE_TEXT name = {section, strlen(section)};
        const PROFILE_SECTION *found = FindSection(file, name);
        return CopyKeyList(found, file, def, defLength, buffer, size);
    }
    const PROFILE_SECTION *found = FindSection(file, TrimQuery(section));
    const PROFILE_KEY *value = NULL;
    if (found != NULL)
        value = FindKey(found, file, TrimQuery(key));
    if (value != NULL && value->hasValue)
        return CopyValue(buffer, size, value->value.start, value->value.length);
    return CopyValue(buffer, size, def, defLength);
}

/* The last-error code is set on every call with a buffer, as Wine does: the
 * failure to open the file, else ERROR_SUCCESS (ERROR_INVALID_PARAMETER for
 * a key list into a 1-byte buffer). */
extern "C" DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                                 LPCSTR lpDefault, LPSTR lpReturnedString,
                                                 DWORD nSize, LPCSTR lpFileName)
{
    if (lpReturnedString == NULL || nSize == 0)
        return 0;
    /* The default loses its trailing spaces, all but its first character. */
    const char *def = lpDefault ? lpDefault : "";
    size_t defLength = TextLength(def);
    while (defLength > 1 && def[defLength - 1] == ' ')
        defLength--;

    const PROFILE_FILE *file = NULL;
    DWORD openError = ERROR_PATH_NOT_FOUND;
    if (HostFaultOfCall(FAULT_CALL_GET_PRIVATE_PROFILE_STRING, lpAppName,
                        lpAppName != NULL ? lpKeyName : NULL) != FAULT_FAIL) {
        char *hostPath = ProfileHostPath(lpFileName);
        if (hostPath != NULL) {
            file = ProfileAcquire(hostPath, &openError);
            free(hostPath);
        }
    }
    if (file == NULL) {
        /* No file: the default as it is, quotes and all. */
        SetLastError(openError);
        if (lpAppName == NULL)
            return CopyCut(lpReturnedString, nSize, "", 0);
        return CopyCut(lpReturnedString, nSize, def, defLength);
    }
    DWORD copied = ReadProfile(file, lpAppName, lpKeyName, def, defLength, lpReturnedString, nSize);
    ProfileUnacquire(file);
    if (lpAppName != NULL && lpKeyName == NULL && nSize == 1)
        openError = ERROR_INVALID_PARAMETER;
    SetLastError(openError);
    return copied;
}
