import { DataChangeFilter } from '../../orvane/schemas/data-change-filter';
import { EngineeringRange } from '../../orvane/schemas/engineering-range';
import { PublishLimit } from '../../orvane/schemas/publish-limit';
import { Publishing } from '../../orvane/schemas/publishing';
import { Queue } from '../../orvane/schemas/queue';
import { SampleTimeout } from '../../orvane/schemas/sample-timeout';
import { SamplingInterval } from '../../orvane/schemas/sampling-interval';
export declare enum PropertyValue {
    NONE = 0,
    SamplingInterval = 1,
    Queue = 2,
    PublishLimit = 3,
    DataChangeFilter = 4,
    Publishing = 5,
    SampleTimeout = 6,
    EngineeringRange = 7
}
export declare function unionToPropertyValue(type: PropertyValue, accessor: (obj: DataChangeFilter | EngineeringRange | PublishLimit | Publishing | Queue | SampleTimeout | SamplingInterval) => DataChangeFilter | EngineeringRange | PublishLimit | Publishing | Queue | SampleTimeout | SamplingInterval | null): DataChangeFilter | EngineeringRange | PublishLimit | Publishing | Queue | SampleTimeout | SamplingInterval | null;
export declare function unionListToPropertyValue(type: PropertyValue, accessor: (index: number, obj: DataChangeFilter | EngineeringRange | PublishLimit | Publishing | Queue | SampleTimeout | SamplingInterval) => DataChangeFilter | EngineeringRange | PublishLimit | Publishing | Queue | SampleTimeout | SamplingInterval | null, index: number): DataChangeFilter | EngineeringRange | PublishLimit | Publishing | Queue | SampleTimeout | SamplingInterval | null;
