/* An audit library for the dynamic loader (named in LD_AUDIT): every search for a library
   whose file name starts with "libcurl" finds nothing, as on a system where libcurl is not
   installed. The end-to-end tests load the built module through the host tool with it. */

#define _GNU_SOURCE
#include <link.h>
#include <stdint.h>
#include <string.h>

unsigned int la_version (unsigned int version);
char* la_objsearch (const char* name, uintptr_t* cookie, unsigned int flag);

unsigned int la_version (unsigned int version)
{
    (void) version;
    return LAV_CURRENT;
}

char* la_objsearch (const char* name, uintptr_t* cookie, unsigned int flag)
{
    const char* slash = strrchr (name, '/');
    const char* fileName = slash != NULL ? slash + 1 : name;

    (void) cookie;
    (void) flag;
    return strncmp (fileName, "libcurl", strlen ("libcurl")) == 0 ? NULL : (char*) name;
}
