export declare enum DisplayFormat {
    Auto = 0,
    Bin = 1,
    Oct = 2,
    Dec = 3,
    Hex = 4
}
