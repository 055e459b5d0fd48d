#include "database.h"
#include "../frame/frame.h"

void GetDatabasePath(LPSTR path)
{
    // The bare name is the fallback for every path that cannot be built: the
    // profile function then finds the file in the Windows directory itself.
    UINT length = GetWindowsDirectoryA(path, DATABASE_PATH_SIZE);
    if (length == 0 || length >= DATABASE_PATH_SIZE) {
        CopyText(path, DATABASE_PATH_SIZE, DATABASE_FILE_NAME);
        return;
    }
    CHAR directory[DATABASE_PATH_SIZE];
    CopyBytes(directory, path, length + 1);
    OFSTRUCT status;
    if (!JoinPath(path, DATABASE_PATH_SIZE, directory, DATABASE_FILE_NAME) ||
        OpenFile(path, &status, OF_EXIST) == HFILE_ERROR)
        CopyText(path, DATABASE_PATH_SIZE, DATABASE_FILE_NAME);
}
