export declare enum DeadBandKind {
    None = 0,
    Absolute = 1,
    Percent = 2
}
