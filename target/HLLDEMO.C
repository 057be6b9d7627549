/* HLLDEMO.C  the program that KAV_HLL follows on the virtual board */
int count;

void u_init(void)
{
    count = 0;
    count = count + 1;
}

void init(void)
{
    u_init();
    count = 2;
}

int main(void)
{
    init();
    for (;;) {
        count = count + 1;
    }
}
