/* The entry of the caller built with a C runtime. */
int CallExports(void);

int main(void)
{
    return CallExports();
}
