/* The application's calling order against libvq_conn_lib.so, in C, run by its
 * test against the real daemon and a simulated phone. It talks with the test in
 * lines: it prints "ready" when it waits for the phone to be plugged and
 * "unplug" when it waits for it to go, and reads one line back each time. Every
 * check prints "ok NAME" or "FAIL NAME ..."; the exit status is 1 after any
 * failure. The phone's TCP ports answer with an echo, its UDP pair too. */
#include "vq_conn_lib.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Decides the exit status. Only the main thread changes it, so it needs no lock; the notification
   callback must not call check. */
static int failures;

/* detail is printed on failure only: the status or value that explains it, or 0 where there is
   none. The flush matters because stdout to a pipe is block-buffered and the test waits for lines. */
static void check(int condition, const char* name, long detail)
{
    if (condition) {
        printf("ok %s\n", name);
    } else {
        printf("FAIL %s (%ld)\n", name, detail);
        ++failures;
    }
    fflush(stdout);
}

/* Notifications as the notifier thread delivers them. */
static pthread_mutex_t noteLock = PTHREAD_MUTEX_INITIALIZER;
/* Guarded by noteLock. The counters only grow, so a notification that comes before main starts to
   wait for it is still seen. */
static int deviceAdded, deviceRemoved, appAttached;
/* Copies, so that nothing depends on param after the callback returns. main reads both texts
   without the lock and relies on waitNote having seen the counter first: counter and text change
   under one hold of the lock. */
static char noteSuid[CONN_SUID_LENGTH];
static char noteAppTag[CONN_APP_TAG_LENGTH];

/* One callback serves every registration. What param points to depends on the category, so it is
   cast only once the category is known; categories and types not handled here change nothing. */
static void onNotification(unsigned long category, unsigned long type, const void* param)
{
    pthread_mutex_lock(&noteLock);
    if (category == CONN_NOTI_CATEGORY_DEVICE) {
        const CONN_DEVICE_INFO* info = (const CONN_DEVICE_INFO*)param;
        if (type == CONN_NOTI_TYPE_DEVICE_ADD) {
            ++deviceAdded;
            memcpy(noteSuid, info->Suid, sizeof noteSuid);
        } else if (type == CONN_NOTI_TYPE_DEVICE_REMOVE) {
            ++deviceRemoved;
        }
    } else if (category == CONN_NOTI_CATEGORY_APP && type == CONN_NOTI_TYPE_APP_ATTACHED) {
        const CONN_APP_INFO* app = (const CONN_APP_INFO*)param;
        ++appAttached;
        memcpy(noteAppTag, app->AppTag, sizeof noteAppTag);
    }
    pthread_mutex_unlock(&noteLock);
}

static int noteCount(const int* counter)
{
    pthread_mutex_lock(&noteLock);
    const int value = *counter;
    pthread_mutex_unlock(&noteLock);
    return value;
}

/* tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns. A
   signal can cut the sleep short, which the polling callers tolerate. */
static void sleepMs(int ms)
{
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* Polls every 10 ms, at most timeoutMs. */
static int waitNote(const int* counter, int wanted, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (noteCount(counter) >= wanted)
            return 1;
        sleepMs(10);
    }
    /* One last look, for a notification that came during the final sleep. */
    return noteCount(counter) >= wanted;
}

/* One step of the exchange with the test. The line is flushed before the read, or both sides would
   wait for each other. The answer's text is not looked at; end of input counts as a failure
   without a FAIL line, so it shows only in the "done" count and the exit status. */
static void waitForTest(const char* line)
{
    char answer[64];
    printf("%s\n", line);
    fflush(stdout);
    if (!fgets(answer, sizeof answer, stdin))
        ++failures;
}

static struct sockaddr_in loopback(int port)
{
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((unsigned short)port);
    return a;
}

/* Does a single recv: the byte count, 0 when the peer closed, -1 on time-out or error. On a stream
   it may return fewer bytes than size, so a caller that needs more has to loop. */
static int readWithin(int fd, char* buffer, size_t size, int timeoutMs)
{
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1)
        return -1;
    return (int)recv(fd, buffer, size, 0);
}

/* A TCP client of the forward's endpoint: what it sends comes back from the phone's echo. */
static int tcpEchoes(int port, const char* text)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = loopback(port);
    char buffer[128];
    int ok = fd >= 0 && connect(fd, (struct sockaddr*)&a, sizeof a) == 0
        && send(fd, text, strlen(text), MSG_NOSIGNAL) == (ssize_t)strlen(text);
    size_t got = 0;
    /* TCP may hand the echo back in pieces, so reads go on until the whole text is there. The 3 s
       limit applies to each read, not to the total. text has to fit the 128-byte buffer. */
    while (ok && got < strlen(text)) {
        const int n = readWithin(fd, buffer + got, sizeof buffer - got, 3000);
        ok = n > 0;
        got += ok ? (size_t)n : 0;
    }
    ok = ok && memcmp(buffer, text, strlen(text)) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

/* The desktop's listener at 38001 reached by a phone-side program through the phone's endpoint. */
static int listenerReached(int phoneEndpoint)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    /* Lets the bind succeed while connections of an earlier run on this fixed port are still in
       TIME_WAIT. */
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in a = loopback(38001);
    if (listener < 0 || bind(listener, (struct sockaddr*)&a, sizeof a) != 0 || listen(listener, 4) != 0) {
        if (listener >= 0)
            close(listener);
        return 0;
    }
    const int phoneSide = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in p = loopback(phoneEndpoint);
    int ok = phoneSide >= 0 && connect(phoneSide, (struct sockaddr*)&p, sizeof p) == 0;
    struct pollfd wait = {listener, POLLIN, 0};
    /* accept alone would block for good if the tunnel never reached the listener; the poll limits
       that to 3 s. */
    const int accepted = ok && poll(&wait, 1, 3000) == 1 ? accept(listener, NULL, NULL) : -1;
    char buffer[16] = {0};
    /* Both directions in turn: three bytes from the phone's side to the accepted socket, then four
       back. The && chain stops at the first step that fails, so no read waits for something that
       was not sent. */
    ok = accepted >= 0 && send(phoneSide, "idc", 3, MSG_NOSIGNAL) == 3 && readWithin(accepted, buffer, 3, 3000) == 3
        && memcmp(buffer, "idc", 3) == 0 && send(accepted, "back", 4, MSG_NOSIGNAL) == 4
        && readWithin(phoneSide, buffer, 4, 3000) == 4 && memcmp(buffer, "back", 4) == 0;
    if (accepted >= 0)
        close(accepted);
    if (phoneSide >= 0)
        close(phoneSide);
    close(listener);
    return ok;
}

/* A datagram from the desktop's client port to the forward's port comes back from the phone's echo. */
static int udpEchoes(int forwardPort, int clientPort)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in own = loopback(clientPort);
    struct sockaddr_in to = loopback(forwardPort);
    char buffer[64];
    /* The socket is bound to the client port because the pair delivers the phone's datagrams
       there. Reading with the full buffer size makes a longer datagram fail the comparison with 3
       instead of being cut to fit. */
    int ok = fd >= 0 && bind(fd, (struct sockaddr*)&own, sizeof own) == 0
        && sendto(fd, "rtp", 3, 0, (struct sockaddr*)&to, sizeof to) == 3 && readWithin(fd, buffer, sizeof buffer, 3000) == 3
        && memcmp(buffer, "rtp", 3) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

/* A well-formed parameter, with the fields not set here zeroed. The refusal checks in main take
   one and spoil a single field, so each refusal has one cause. */
static CONN_CONNECTION_PARAM parameter(unsigned operation, unsigned protocol, unsigned port, unsigned clientPort)
{
    CONN_CONNECTION_PARAM p;
    memset(&p, 0, sizeof p);
    p.Type = 1;
    p.Rev = 1;
    p.Size = sizeof p;
    p.Operation = operation;
    p.IpFamily = CONN_IP_FAMILY_V4;
    p.Protocol = protocol;
    p.Port = port;
    p.ClientPort = clientPort;
    return p;
}

/* bRegister 1 sets the registration for a category and 0 clears it, with the same callback named
   both times. */
static long registration(long stack, unsigned category, unsigned bRegister)
{
    CONN_NOTIFICATION_PARAM n;
    memset(&n, 0, sizeof n);
    n.Type = 1;
    n.Rev = 1;
    n.Size = sizeof n;
    n.bRegister = bRegister;
    n.Category = category;
    n.NotiCallback = onNotification;
    return ConnlibStackRegisterNotification(stack, &n);
}

/* Runs the checks in one fixed order, and later ones build on earlier ones: the handle numbers 1
   and 2 hold only while no other open comes before them, and the phone must be plugged before its
   device can be opened. A failed check does not stop the run, so one run reports as much as it
   can. */
int main(void)
{
    CONN_DEVICE_INFO* list = NULL;
    int count = -1;
    long handle = 0;
    /* 7 is a marker: it shows whether a failing getter leaves its output alone or sets it to 0. */
    int port = 7;

    /* Before start-up every call is refused. */
    check(ConnlibGetDeviceList(&list, &count) == CONN_ERROR_NOT_STARTED, "list before start-up", 0);
    check(ConnlibStackOpen(&handle) == CONN_ERROR_NOT_STARTED, "stack before start-up", 0);
    check(ConnlibConnectionGetPort(1, &port) == CONN_ERROR_NOT_STARTED && port == 7, "port before start-up", port);
    /* The close calls give no status to check here; they only have to return without harm before
       start-up. */
    ConnlibDeviceClose(1);
    ConnlibConnectionClose(1);

    long status = ConnlibStartup();
    check(status == CONN_STATUS_SUCCESS, "start-up", status);
    status = ConnlibStartup();
    check(status == CONN_STATUS_ALREADY_STARTED, "second start-up", status);

    long stack = 0;
    status = ConnlibStackOpen(&stack);
    check(status == 0 && stack == 1, "stack", stack);

    /* The application polls until the first scan has ended. */
    status = 1;
    /* Status 1 means the first scan is still going on. 500 rounds of 10 ms limit the wait to about
       5 s; after that the check below fails on the status still being 1. */
    for (int i = 0; i < 500 && status == 1; ++i) {
        status = ConnlibGetDeviceList(&list, &count);
        if (status == 1)
            sleepMs(10);
    }
    check(status == 0 && count == 0 && list == NULL, "empty list", status);

    CONN_NOTIFICATION_PARAM wrong;
    memset(&wrong, 0, sizeof wrong);
    wrong.Type = 1;
    wrong.Rev = 1;
    /* One byte short of the 24 that is accepted, with Type and Rev right; then the size is right
       and only Rev is wrong. */
    wrong.Size = 23;
    check(ConnlibStackRegisterNotification(stack, &wrong) == CONN_ERROR_VERSION_MISMATCH, "registration size", 0);
    wrong.Size = 24;
    wrong.Rev = 2;
    check(ConnlibStackRegisterNotification(stack, &wrong) == CONN_ERROR_VERSION_MISMATCH, "registration rev", 0);
    /* A category that onNotification does not handle is accepted all the same. */
    check(registration(stack, 5, 1) == 0, "registration of another category", 0);
    /* Done before "ready" is printed: the test plugs the phone after that line, so its
       notifications find the callback in place. */
    check(registration(stack, CONN_NOTI_CATEGORY_DEVICE, 1) == 0 && registration(stack, CONN_NOTI_CATEGORY_APP, 1) == 0,
          "registrations", 0);

    waitForTest("ready");
    check(waitNote(&deviceAdded, 1, 5000), "device notification", noteCount(&deviceAdded));
    check(waitNote(&appAttached, 1, 5000) && strcmp(noteAppTag, "com.sim.app") == 0, "app notification",
          noteCount(&appAttached));

    status = ConnlibGetDeviceList(&list, &count);
    /* The Suid has to equal the one from the notification: both ways of learning about the phone
       must name the same device. */
    check(status == 0 && count == 1 && list && list[0].Type == 1 && list[0].Rev == 3 && list[0].Size == 476
              && list[0].State != 0 && list[0].Id != 0 && strcmp(list[0].Suid, noteSuid) == 0,
          "listed phone", status);
    /* A list that was handed out belongs to the caller and goes back through this call; the empty
       list above was NULL and needed none. */
    check(ConnlibGetDeviceListFree(list) == 0, "list freed", 0);
    check(ConnlibGetDeviceListFree(NULL) == CONN_ERROR_INVALID_PARAMETER, "null list", 0);

    unsigned char suid[CONN_SUID_LENGTH];
    memset(suid, 0, sizeof suid);
    /* The field has a fixed size and is padded with zeros; copying at most size - 1 bytes keeps
       the last one zero. */
    memcpy(suid, noteSuid, strnlen(noteSuid, sizeof suid - 1));
    long device = 0;
    status = ConnlibDeviceOpen(stack, suid, &device);
    /* Handles of all kinds come from one sequence: the stack took 1, so the device gets 2. */
    check(status == 0 && device == 2, "device handle", device);

    /* The forwards the application opens in advance. */
    static const unsigned connectPorts[] = {7246, 7236, 6006, 30830, 30831};
    /* opened is both the count and the next free index. One listen, five connects and two UDP
       pairs use eight of the nine places. */
    long connections[9];
    int opened = 0;
    CONN_CONNECTION_PARAM p = parameter(CONN_OPERATION_LISTEN, CONN_PROTOCOL_TCP, 38001, 0);
    status = ConnlibConnectionOpen(device, &p, &connections[opened]);
    check(status == 0, "listen 38001", status);
    int endpoint = 0;
    char address[CONN_IP_ADDRESS_LENGTH];
    /* For a listen forward the port getter gives the endpoint on the phone's side, not 38001. */
    check(ConnlibConnectionGetPort(connections[opened], &endpoint) == 0 && endpoint > 0, "phone endpoint", endpoint);
    check(listenerReached(endpoint), "listener reached from the phone", endpoint);
    ++opened;
    for (size_t i = 0; i < sizeof connectPorts / sizeof connectPorts[0]; ++i) {
        p = parameter(CONN_OPERATION_CONNECT, CONN_PROTOCOL_TCP, connectPorts[i], 0);
        status = ConnlibConnectionOpen(device, &p, &connections[opened]);
        /* The fill leaves no terminator, so a matching strcmp below proves that the getter wrote
           the text and its end. When a getter fails, && skips the comparison, which would
           otherwise run over the fill. */
        memset(address, 0x55, sizeof address);
        port = 0;
        const int answered = status == 0 && ConnlibConnectionGetIpAddr(connections[opened], address) == 0
            && ConnlibConnectionGetPort(connections[opened], &port) == 0;
        /* The local port is expected to have the same number as the phone's, e.g. 7246 for 7246. */
        check(answered && strcmp(address, "127.0.0.1") == 0 && port == (int)connectPorts[i], "connect forward", port);
        check(tcpEchoes(port, "through the tunnel"), "connect forward echoes", port);
        ++opened;
    }
    /* Forward port, then client port. For the first pair a datagram goes from 18000 to 19000,
       through to the phone's echo, and comes back to 18000. */
    static const unsigned pairs[2][2] = {{19000, 18000}, {19001, 18001}};
    for (size_t i = 0; i < 2; ++i) {
        p = parameter(CONN_OPERATION_BIDIRECTIONAL, CONN_PROTOCOL_UDP, pairs[i][0], pairs[i][1]);
        status = ConnlibConnectionOpen(device, &p, &connections[opened]);
        int clientPort = 0;
        char clientAddress[CONN_IP_ADDRESS_LENGTH] = {0};
        memset(address, 0, sizeof address);
        port = 0;
        /* The four getters. */
        const int answered = status == 0 && ConnlibConnectionGetIpAddr(connections[opened], address) == 0
            && ConnlibConnectionGetPort(connections[opened], &port) == 0
            && ConnlibConnectionGetClientIpAddr(connections[opened], clientAddress) == 0
            && ConnlibConnectionGetClientPort(connections[opened], &clientPort) == 0;
        check(answered && port == (int)pairs[i][0] && clientPort == (int)pairs[i][1]
                  && strcmp(clientAddress, "127.0.0.1") == 0,
              "udp pair", port);
        check(udpEchoes(port, clientPort), "udp pair echoes", port);
        ++opened;
    }

    /* What the library refuses itself. */
    long refused = 0;
    p = parameter(CONN_OPERATION_BIDIRECTIONAL, CONN_PROTOCOL_TCP, 7000, 7001);
    check(ConnlibConnectionOpen(device, &p, &refused) == CONN_ERROR_NOT_SUPPORTED, "bidirectional tcp", 0);
    p = parameter(CONN_OPERATION_BIDIRECTIONAL, CONN_PROTOCOL_UDP, 7000, 0);
    check(ConnlibConnectionOpen(device, &p, &refused) == CONN_ERROR_NOT_SUPPORTED, "pair without client port", 0);
    p = parameter(CONN_OPERATION_CONNECT, CONN_PROTOCOL_TCP, 7000, 0);
    p.Size = 27;
    check(ConnlibConnectionOpen(device, &p, &refused) == CONN_ERROR_VERSION_MISMATCH, "connection size", 0);
    p.Size = 28;
    p.Rev = 2;
    check(ConnlibConnectionOpen(device, &p, &refused) == CONN_ERROR_VERSION_MISMATCH, "connection rev", 0);
    port = 7;
    /* Handle 0 is refused before the output is touched, so port stays 7. Handle -3 gets as far as
       setting it to 0, which is why port is set to 7 again before the next getter; that one
       answers the same handle with a different status. */
    check(ConnlibConnectionGetPort(0, &port) == CONN_ERROR_INVALID_PARAMETER && port == 7, "port of handle 0", port);
    check(ConnlibConnectionGetPort(-3, &port) == CONN_ERROR_FAILURE && port == 0, "port of handle -3", port);
    port = 7;
    check(ConnlibConnectionGetClientPort(-3, &port) == CONN_ERROR_INVALID_PARAMETER && port == 0,
          "client port of handle -3", port);

    for (int i = 0; i < opened; ++i)
        ConnlibConnectionClose(connections[i]);
    /* connections[1] is the forward of 7246, the first one after the listener. Its handle must no
       longer be found. */
    check(ConnlibConnectionGetPort(connections[1], &port) == CONN_ERROR_FAILURE, "closed connection", 0);
    check(!tcpEchoes(7236, "closed"), "closed forward", 0);
    ConnlibDeviceClose(device);

    /* The phone goes while a connection is open: it goes too. */
    status = ConnlibDeviceOpen(stack, suid, &device);
    p = parameter(CONN_OPERATION_CONNECT, CONN_PROTOCOL_TCP, 7236, 0);
    long kept = 0;
    /* Keeps the status of a failed device open, so that the check reports it instead of a second
       error that follows from it. */
    status = status == 0 ? ConnlibConnectionOpen(device, &p, &kept) : status;
    check(status == 0, "connection before removal", status);
    waitForTest("unplug");
    check(waitNote(&deviceRemoved, 1, 5000), "removal notification", noteCount(&deviceRemoved));
    port = 7;
    /* Nothing here closed kept: the phone's removal alone has to free its handle and, as the next
       check shows, its local port. */
    check(ConnlibConnectionGetPort(kept, &port) == CONN_ERROR_FAILURE && port == 0, "connection freed", port);
    check(!tcpEchoes(7236, "gone"), "forward gone", 0);
    status = ConnlibGetDeviceList(&list, &count);
    check(status == 0 && count == 0, "list after removal", count);

    /* The end, as the application does it. */
    check(registration(stack, CONN_NOTI_CATEGORY_DEVICE, 0) == 0 && registration(stack, CONN_NOTI_CATEGORY_APP, 0) == 0,
          "registrations cleared", 0);
    check(ConnlibStackClose(stack) == 0, "stack closed", 0);
    check(ConnlibStackClose(stack) == CONN_ERROR_FAILURE, "stack closed twice", 0);
    ConnlibCleanup();
    /* A repeated clean-up must do no harm; the not-started answer is checked only after both. */
    ConnlibCleanup();
    check(ConnlibGetDeviceList(&list, &count) == CONN_ERROR_NOT_STARTED, "list after clean-up", 0);
    printf("done %d\n", failures);
    fflush(stdout);
    /* Not the count itself: an exit status keeps only eight bits, so 256 failures would read as 0. */
    return failures ? 1 : 0;
}
