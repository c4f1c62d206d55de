export declare enum NodeClass {
    Node = 0,
    Method = 1,
    Type = 2,
    Reference = 3,
    Folder = 4,
    Resource = 5,
    Collection = 6,
    Program = 7,
    Variable = 8
}
