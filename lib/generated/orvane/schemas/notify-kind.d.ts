export declare enum NotifyKind {
    DataChange = 0,
    Event = 1,
    KeepAlive = 2,
    Error = 3
}
