export { EventInfo, EventInfoT } from './orvane/schemas/event-info';
