export declare enum DiscardPolicy {
    DiscardOldest = 0,
    DiscardNewest = 1
}
